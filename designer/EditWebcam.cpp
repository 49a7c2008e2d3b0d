#include "designer/EditorBranches.h"

// No dialog for this type yet: nothing opens.
bool EditorBranches::Webcam(const KVControlRef &, QWidget *)
{
    return false;
}
