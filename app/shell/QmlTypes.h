#pragma once

class QQmlEngine;

namespace quillary::app {

/// Makes the store's types and the shell's items known to QML: `Quillary.Store`
/// (WatermarkStore, its parts and SourceListModel as types, with the enumerations of
/// WatermarkController and OutputController; PreviewController to create) and
/// `Quillary.Shell` (PictureItem). Safe to call more than once.
void registerQmlTypes();

/// What every engine that shows Quillary's views needs: the types above and the theme
/// icon provider (`image://icon/…`).
void prepareEngine(QQmlEngine& engine);

} // namespace quillary::app
