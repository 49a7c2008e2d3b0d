#pragma once

// The wait cursor over the whole application while a dialog waits for a
// synchronous fetch (the window takes no input meanwhile): shown when made,
// restored when dropped, also when the fetch throws. Guards may nest.
//
//   { const WaitCursor waiting; value = KVApi().GetJsonValue(...); }
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};
