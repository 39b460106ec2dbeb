#pragma once
// The joystick drivers' millisecond clock (the engine timer unless a test sets another).
namespace HumanInput
{
typedef int (*joy_clock_t)();
void set_joystick_clock(joy_clock_t clock);
int joystick_clock_ms();
} // namespace HumanInput
