#pragma once

#include <QString>

// Checkpoint hook called at fixed places ("p 1", "fc 3", ...). It does nothing unless the
// environment variable TILLORA_TRACE names a file, in which case each checkpoint is appended
// to that file with a time stamp and the process id.
void TraceCheckpoint(const QString& text);
