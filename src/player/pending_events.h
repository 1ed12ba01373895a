// Letting the desktop catch up during a long step of the main thread.
#pragma once

// Runs the pending native events, then takes one pending event of any kind
// but a high-level one from the queue without waiting, and drops it.
void FlushPendingEvents();
