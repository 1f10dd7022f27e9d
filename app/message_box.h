#pragma once
// The on-screen form of the suite's message boxes and questions, installed by
// the window (its start and its form) into the message path of the platform
// library; programs without a window write the text to standard error.
namespace zuvo::ui {

void installMessageBoxes();

}  // namespace zuvo::ui
