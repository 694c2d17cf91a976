#include "core/source_dir.h"

QString SourceDir() {
    return QStringLiteral(TILLORA_SOURCE_DIR);
}
