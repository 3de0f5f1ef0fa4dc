// Where the first screens place their controls, in logical units. The
// scripted tests click through these, so a control that moves moves here.
#pragma once

constexpr int kLayoutTabX = 24, kLayoutTabY = 56, kLayoutTabStep = 150, kLayoutTabWidth = 140;
constexpr int kLayoutContentTop = 100;
constexpr int kLayoutFooterHeight = 72;
constexpr int kLayoutPlayWidth = 160, kLayoutPlayHeight = 44;
constexpr int kLayoutPlayRight = 24, kLayoutPlayBottom = 14;
constexpr int kLayoutQuitWidth = 110;
constexpr int kLayoutPickWidth = 200;
// Settings rows inside the view (relative to the view's top).
constexpr int kLayoutRowTop = 8, kLayoutRowStep = 44;
constexpr int kLayoutRowLabelX = 24, kLayoutRowValueX = 300, kLayoutRowValueWidth = 240;
constexpr int kLayoutRowSampleRate = 2;

// The centre of PLAY in a window of the given logical size.
constexpr int launcher_layout_play_x(int width) {
  return width - kLayoutPlayRight - kLayoutPlayWidth / 2;
}
constexpr int launcher_layout_play_y(int height) {
  return height - kLayoutPlayBottom - kLayoutPlayHeight / 2;
}
// The centre of a tab (0 dashboard, 1 settings, 2 controller).
constexpr int launcher_layout_tab_x(int tab) {
  return kLayoutTabX + tab * kLayoutTabStep + kLayoutTabWidth / 2;
}
constexpr int launcher_layout_tab_y() {
  return kLayoutTabY + 14;
}
// The centre of a settings row's value button.
constexpr int launcher_layout_row_x() {
  return kLayoutRowValueX + kLayoutRowValueWidth / 2;
}
constexpr int launcher_layout_row_y(int row) {
  return kLayoutContentTop + kLayoutRowTop + row * kLayoutRowStep + 14;
}

// The game panel and its pick button (relative to the view's top).
constexpr int kLayoutGamePanelHeight = 260;
constexpr int kLayoutPickY = 196;
constexpr int launcher_layout_pick_x() {
  return kLayoutRowLabelX + kLayoutPickWidth / 2;
}
constexpr int launcher_layout_pick_y() {
  return kLayoutContentTop + kLayoutPickY + 14;
}
