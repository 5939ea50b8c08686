/*
 * Passes the command line to run_door; exits 0 if that returns.
 */
#include "door/startup.h"

int main(int argc, char** argv) { run_door(argc, argv); }
