#pragma once

#include <QString>

// Texts whose lookup keys are not their English wording ("%lu(single) of %@ selected, ...")
// map through this table to the English text, with Qt's %1-style places; any other key is
// returned through tr() as it is.
namespace TWStringTable {
QString text(const char* key);
}
