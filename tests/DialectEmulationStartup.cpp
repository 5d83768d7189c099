// Linked into every test executable: installs the SQL Server dialect's emulation before main when the environment
// asks for it.
#include "DialectEmulation.h"

namespace {
[[maybe_unused]] const bool installed = (InstallDialectEmulationFromEnvironment(), true);
}
