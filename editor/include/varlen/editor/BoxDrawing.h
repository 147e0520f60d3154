// Line boxes of the text editor: the single-line box characters of the OEM
// code page 437 (codes 179..218), shown as their Unicode characters, the
// table that picks a character from its box neighbours, and the mapping
// between the Unicode characters and the bytes of an 8-bit TXT template.
//
// In an 8-bit template the byte 191 (a corner) is also the field-marker
// byte: "<" 191 ... ">" in one line is a field to the report. A corner
// right after "<" with a ">" later in its line therefore cannot be kept as
// a byte; it is written as "+" and reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varlen/editor/EditorText.h"

namespace varlen::editor {

// The Unicode character of a code page 437 code 179..218; 0 outside.
char32_t BoxCharOfCode(int Code);
// The code 179..218 of a Unicode box character; 0 for any other.
int CodeOfBoxChar(char32_t Char);
inline bool IsBoxChar(char32_t Char) { return CodeOfBoxChar(Char) != 0; }

// The drawing table, indexed R * 8 + U * 4 + L * 2 + D.
int BoxTableCode(int Index);
int BoxIndex(bool Right, bool Up, bool Left, bool Down);

// An 8-bit TXT template as loaded (its bytes read in code page 1252):
// every character of a byte 179..218 becomes its box character, except the
// "¿" of a field marker left as text ("<" "¿" with a ">" later in the line).
// Placeholder offsets follow.
void BoxesFromCodePage(TEditorText& Text);
// Before saving into an 8-bit TXT template: box characters become the
// characters that code page 1252 writes as their code 437 bytes. A corner
// 191 after "<" with a ">" later in the line becomes "+"; the 1-based
// numbers of such lines are added to Replaced.
void BoxesToCodePage(TEditorText& Text, std::vector<int>* Replaced = nullptr);

}  // namespace varlen::editor
