/*
 * Wires the store's parts together by reference and ends their background runs before the parts
 * are destroyed.
 */
#include "app/store/WatermarkStore.h"

namespace quillary::app {

// Members initialise in the header's declaration order, so each part must be declared after those
// it uses.
WatermarkStore::WatermarkStore(QObject* parent)
    : QObject(parent), language_(this), dialogs_(this), files_(language_, dialogs_, workers_, this),
      watermark_(language_, dialogs_, workers_, this),
      output_(language_, files_, watermark_, workers_, this),
      protection_(language_, watermark_, this),
      exporter_(language_, dialogs_, files_, watermark_, output_, protection_, workers_, this),
      presets_(language_, dialogs_, watermark_, output_, protection_, this),
      copies_(language_, dialogs_, exporter_, workers_, this) {
    connect(&language_, &LanguageController::languageChanged, this, &WatermarkStore::textsChanged);
}

WatermarkStore::~WatermarkStore() {
    exporter_.cancelExport();
    copies_.cancelTrace();
    // Must run in this body: members are destroyed right after it, while a run may still use them.
    workers_.waitForDone();
}

} // namespace quillary::app
