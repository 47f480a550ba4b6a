#pragma once

// Registers the Inspector and the Quick Look panel with the auxiliary windows.
void TWRegisterPreviewPanels();
