#pragma once
// The launcher's joystick start-up procedure ("LauncherJoystick"): it makes the joystick class
// driver (the HID driver inside a composite one) unless one exists, and keeps the
// joystick-connected flag of the launcher's properties. Main thread.

// Registers the procedure once (made on the first call); later calls do nothing.
void register_launcher_joystick_restart_proc();
// Whether the default joystick of the joystick driver is connected (false without a driver).
bool launcher_joystick_connected();
