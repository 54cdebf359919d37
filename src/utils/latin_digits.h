#pragma once

#include <QString>

// `text` with its Arabic-Indic (٠…٩) and Persian (۰…۹) digits written as the Latin digits they are; every
// other character kept. An Arabic keyboard types the first; numbers are stored and compared in the last.
QString latinDigits(QString text);
