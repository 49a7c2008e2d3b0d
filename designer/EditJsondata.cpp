#include "designer/EditorBranches.h"

// No dialog for this type yet: nothing opens.
bool EditorBranches::Jsondata(const KVControlRef &, QWidget *)
{
    return false;
}
