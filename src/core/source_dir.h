#pragma once

#include <QString>

// The checkout the programs were built from: its resources (themes, languages) serve a program
// that runs from the build tree, and the tests read their fixtures there. Only one file knows the
// path, so that a build of another checkout of the same sources compiles nothing else anew.
QString SourceDir();
