#pragma once

#include <QString>

// A program that holds passwords, card data or connection strings switches its core dumps off
// before anything else: a dump would write all it holds in memory to a file. The process also
// becomes one that other processes of the same user cannot attach to and read.
//
// False with *error when the system refused; the program goes on then (a dump is the lesser
// harm than a till that does not start).
bool DisableCoreDumps(QString* error = nullptr);
