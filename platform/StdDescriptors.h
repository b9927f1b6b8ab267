// The three standard descriptors made safe before a program opens anything.
//
// A program started with standard input, output or error closed (as some
// schedulers and service managers do) would hand that number to the next file
// it opens: the serial port could become descriptor 2, and every diagnostic
// would then go to the board. Call MakeStandardDescriptorsSafe first thing in
// main, on the main thread, before any other thread or file exists: each of
// 0, 1 and 2 that is not open is opened on /dev/null. Descriptors that are
// open are left alone. Returns false when /dev/null itself cannot be opened;
// the caller should then end at once rather than risk its output.
#pragma once

bool MakeStandardDescriptorsSafe();
