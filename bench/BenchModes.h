// The three roles of the benchmark executable, each in a process of its own
// so that the front end's CPU time and peak memory are its own:
//   quorvane-bench [run] ...       the measurements, the table and the JSON
//   quorvane-bench drive ...       the engine as a front end drives it
//   quorvane-bench board ...       the simulated backplane, its line tapped
#pragma once

int RunBench(int argc, char** argv);
int RunDrive(int argc, char** argv);
int RunBoard(int argc, char** argv);
