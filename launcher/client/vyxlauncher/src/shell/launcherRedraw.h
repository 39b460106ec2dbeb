#pragma once
// Redraw only on change: the launcher's frame loop draws and presents a frame only when
// something changed since the last one - a request (the start, a late change of any thread),
// a window message (input, activation), the window exposed, shown or resized (a new size draws
// twice: the platform's GL takes it at the swap after the change), work handed to
// the main thread (a property, a text or a picture that came late), texture data the shell
// loaded, or the GUI's own answer (its scene marked changed, an animation or a transition
// running). Otherwise the loop waits on the window's event queue. Main thread unless said.

// Asks for one more frame; any thread. A waiting loop wakes up for it.
void request_launcher_redraw();
// The same without the wake-up, for what arrives through the event queue (the event ends the
// wait itself) or on the main thread.
void mark_launcher_redraw();

// The work cycle's draw gate (set_work_cycle_draw_gate): true, once, when a frame is due. The
// GUI's answer comes from the source set below.
bool launcher_redraw_gate();
// Whether the GUI has something new to show (the start-up sequence sets the launcher stages'
// guiChanged); null: nothing beyond what the shell sees itself.
void set_launcher_redraw_gui_source(bool (*gui_changed)());
// Whether a frame is already due (a request or a window event not drawn yet); the gate's
// other sources are asked only by the gate.
bool launcher_redraw_pending();
// Frames the gate let through since the process started.
int launcher_frames_drawn();
// Whether the gate let a frame through for something only a whole redraw shows (texture data
// the shell loaded late); taken once. The GUI source may ask it when the gate calls it.
bool take_launcher_redraw_whole();

// Watching the window for exposure and size changes, and waiting on its event queue (the
// platform's boundary, sdlWindowEvents.cpp). The wait returns when an event is queued or
// after usec; false after the time-out.
void watch_window_changes(bool on);
bool wait_for_window_events(unsigned usec);
// Wakes a wait of wait_for_window_events; any thread.
void wake_window_event_wait();
