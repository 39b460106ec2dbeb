#pragma once
// The platform-to-engine key maps and the key names, built once with the first driver.
namespace HumanInput
{
void build_key_tables();
const char *key_name(int key);
int platform_to_key(int platform_code);
int key_to_platform(int key);
// Bit number of the key in KeyboardRawState::shifts (31 for every key without a modifier).
int key_modifier_bit(int key);
} // namespace HumanInput
