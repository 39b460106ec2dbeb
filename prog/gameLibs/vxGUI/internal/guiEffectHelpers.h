#pragma once
// What the standard effects share: the rate of an amount over the effect time, the copy rule of
// their numeric values, texts written into both string lists, the scene's change mark, and the
// registration entries of the seven classes (register_std_effects calls them in order).
#include <vxGUI/vxGuiEffect.h>
#include <vxGUI/vxGuiObject.h>

#include <initializer_list>
#include <math.h>

namespace vxgui
{
// The numeric "effect-time" when it is present and above 0.
bool positive_effect_time(const Object *obj, int &time_ms);
// "effect: '%s': effect-time <= 0!" with the effect's name, to the object's scene (kind 2).
void report_bad_effect_time(const IEffect *effect, Object *obj);
// amount / the positive effect time; otherwise reported, and the whole amount.
float effect_rate(const IEffect *effect, Object *obj, float amount);
// floor(rate x t) as an int: every amount the effects compute from the elapsed time.
inline int amount_at(float rate, int t_ms) { return int(floorf(rate * float(t_ms))); }

// For each id: a source value that is absent or -9999 removes the destination's, any other
// value is copied.
void copy_effect_values(const DynProps &src, DynProps &dst, std::initializer_list<int> ids);
// "%d" and "%d,%d" into the own and the final string list.
void set_own_and_final_int(Object *obj, int id, int value);
void set_own_and_final_point(Object *obj, int id, int x, int y);
// The scene lays out and draws again at its next pass.
void mark_scene_changed(Object *obj);

bool register_fade_effect();
bool register_blend_effect();
bool register_pblend_effect();
bool register_flash_effect();
bool register_expand_effect();
bool register_move_effect();
bool register_sector_effect();
} // namespace vxgui
