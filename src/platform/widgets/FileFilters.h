// File dialog filters written the classic way, "description|patterns|...",
// with the patterns of one entry separated by ";", as Qt's name filters.
#pragma once

#include <QString>
#include <QStringList>

namespace zelvanor::platform {

// "*.*" means every file, also one without a dot.
QStringList NameFilters(const QString& filter);

}  // namespace zelvanor::platform
