#pragma once
// A solid background for one window: every pixel that its own painting leaves in
// the system's button-face colour is drawn in a colour of the program's choosing.
// The main window gives the focuser slider the keys' red this way.

class QWidget;

// Sets the window's "MyStyle" to 0; nothing reads it.
void Pon_Estilo(QWidget* w);
// Stores the colour (0x00BBGGRR, or a system colour index with the high bit set,
// stored as the system's current colour) as the window's "MySolidColor".
void Pon_ColorSolido(QWidget* w, int colour);
// Hooks the window's painting once; true when it is hooked (now or before).
bool Engancha_Ventana(QWidget* w);

// The slider's look at load: 2100 x 330 twips, solid colour 184, hooked and
// redrawn; left in the system's look with "-DEBUGLIST" or "-DEBUGSCLAS".
void applySliderBackground(QWidget* slider);
