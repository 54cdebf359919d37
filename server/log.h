#pragma once

#include <string>

// One line to standard error with a UTC time stamp; safe from any thread.
void logLine(const std::string& text);
