// The process entry: the command line is ignored; the exit status is the demo's result.
#include "lighting_demo.h"

int main() { return lighting_demo::RunLightingDemo(); }
