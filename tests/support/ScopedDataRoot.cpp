/*
 * Swaps only the data root in Config for the object's life, then restores every saved value.
 */
#include "tests/support/ScopedDataRoot.h"

ScopedDataRoot::ScopedDataRoot() : m_saved(Config::Current())
{
    Config::Values values = m_saved;
    values.dataRoot = m_dir.path();
    Config::OverrideForTests(values);
}

ScopedDataRoot::~ScopedDataRoot()
{
    Config::OverrideForTests(m_saved);
}
