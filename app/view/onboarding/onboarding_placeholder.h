#pragma once
// A full-page placeholder's close button: pops the page it sits on.
class PlaceholderPage;

void addCloseButton(PlaceholderPage* page);
