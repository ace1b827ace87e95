#pragma once
// The window controls every panel is built from, with the event rules of the
// forms they come from: lists, check boxes and text boxes run their handlers
// also when code sets them, keys act once per press, colours are 0x00BBGGRR
// integers and geometry is in twips. One header per control kind.

#include "platform/ControlBase.h"
#include "platform/KeyButton.h"
#include "platform/Frames.h"
#include "platform/CheckBox.h"
#include "platform/Lists.h"
#include "platform/TextBox.h"
