#pragma once

// The workstation program from process start to process end.
int RunTillora(int argc, char** argv);
