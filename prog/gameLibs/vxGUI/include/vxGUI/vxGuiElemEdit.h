#pragma once
// The one-line edit element ("edit"): the text scrolled so that the cursor stays visible inside
// the paddings and clipped to them, a password masked, a selection behind the text, and a
// one-pixel cursor line just after the glyph before it while the object's caret mark is on. The edit
// behaviours move the cursor with element commands (ELEM_CMD_SET_CURSOR,
// ELEM_CMD_CHAR_AT_POINT). Its looks blend as the text element's.
#include <vxGUI/vxGuiElemText.h>

namespace vxgui
{
class RendElemEdit : public RendElemText
{
public:
  RendElemEdit() = default;

  bool calcSize(Object *obj) override;
  bool updatePos(const int origin[2], Object *obj, int margin_x, int margin_y) override;
  void drawContent(int opacity) override;
  bool elemCommand(int id, void *in, void *out) override;
  // The cursor and the selection are drawn too, and the text scrolls.
  bool drawsOnlyText() const override { return false; }

  E3DCOLOR cursorColor = E3DCOLOR(0xFF000000u);
  int32_t cursorX = 0, cursorY = 0;
  uint8_t cursorShown = 1;
  uint8_t scrollValid = 0;
  int32_t scrollStart = 0; // byte index of the first character drawn
  int32_t cursorIndex = 0; // byte index of the cursor
  // The selection the edit behaviour keeps (byte indices, none while from >= to), drawn in the
  // selection colour ("selection-color", the cursor colour at a third of its alpha by default)
  // behind the text.
  int32_t selectFrom = 0, selectTo = 0;
  E3DCOLOR selectionColor = E3DCOLOR(0x55000000u);

protected:
  // The password mask, the caret mark, the cursor clamp and colour after the text element's
  // calcSize (whose result comes in as changed).
  bool editCalcSize(Object *obj, bool changed);
  // The first character drawn, so that the cursor falls inside the field.
  void updateScroll();
};

// The byte length of the character at s as the edit elements step (UTF-8 in the renderer's
// UTF-8 mode, else one byte), at most the bytes left before the terminator.
int edit_char_len(const char *s);
// The password mask of text: for each character of n bytes, n - 1 bytes 9 and then symbol.
// symbol is the first byte of "password-smb", or '*' when it is absent or its first character
// is not one byte (so the mask stays valid UTF-8 and keeps the text's byte offsets). out gets
// as many bytes as text and its terminator.
void make_password_mask(const char *text, const char *password_smb, char *out);
} // namespace vxgui
