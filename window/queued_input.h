// Input that reaches the window while an operation holds its event loop: dropped once the
// operation ends, never replayed. It was meant for the window as it was then, a click on a button
// that was disabled, or on "Update Info", which would wipe the verdict it has not seen yet.
#pragma once

// For one operation: when it goes, what the window system and the event queue hold of input is
// taken and dropped; what comes later reaches the window as usual.
class QueuedInputDrop {
public:
    QueuedInputDrop() = default;
    ~QueuedInputDrop();
    QueuedInputDrop(const QueuedInputDrop&) = delete;
    QueuedInputDrop& operator=(const QueuedInputDrop&) = delete;
};
