#pragma once

// tavro-backend's command line: serve, keys.
int runCli(int argc, char** argv);
