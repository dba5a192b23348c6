/*
 * Maps a radio model code to the radio class that simulates it and makes a new instance on the
 * caller's network links. Only the secure, SINCGARS and ARC-164/186/190 classes are given
 * `devices`; every other class is built from `links` alone.
 */
#include "radio/radio_factory.h"

#include "halcyra/halcyra.h"
#include "radio/arc164_radio.h"
#include "radio/arc186_radio.h"
#include "radio/arc190_radio.h"
#include "radio/generic_radio.h"
#include "radio/intercom_model.h"
#include "radio/model1008.h"
#include "radio/raw_dis_model.h"
#include "radio/scanner_model.h"
#include "radio/secure_radio.h"
#include "radio/sincgars_radio.h"
#include "radio/wav_record_radio.h"

// Models 0 and 1 are the generic radio, and so is every code without a
// model of its own.
std::shared_ptr<CRadioModel> CreateRadioModel(
    std::uint16_t model, const hcy::radio::RadioLinks& links,
    std::shared_ptr<const hcy::radio::PlaybackDevices> devices) {
    // RADIO_TYPE_SECURE, 3, 4 and 1104 all give the secure radio. An unlisted code, 0 and 1
    // included, falls to the generic radio rather than failing, so this never returns null.
    switch (model) {
    case RADIO_TYPE_SECURE:
    case 3:
    case 4:
    // `devices` is moved only in the branch whose class takes it; in the other branches the
    // parameter is dropped on return.
    case 1104: return std::make_shared<CSecureRadioModel>(links, std::move(devices));
    case RADIO_TYPE_SINCGARS:
        return std::make_shared<CSincgarsRadioModel>(links, std::move(devices));
    case RADIO_TYPE_MODEL1008: return std::make_shared<CModel1008>(links);
    case RADIO_TYPE_RAW_DIS: return std::make_shared<CRawDisModel>(links);
    case RADIO_TYPE_INTERCOM: return std::make_shared<CIntercomModel>(links);
    case RADIO_TYPE_ARC164: return std::make_shared<CArc164RadioModel>(links, std::move(devices));
    case RADIO_TYPE_ARC186: return std::make_shared<CArc186RadioModel>(links, std::move(devices));
    case RADIO_TYPE_ARC190: return std::make_shared<CArc190RadioModel>(links, std::move(devices));
    case RADIO_TYPE_SCANNER: return std::make_shared<CScannerModel>(links);
    case RADIO_TYPE_WAV_RECORD: return std::make_shared<CWavRecordRadioModel>(links);
    default: return std::make_shared<CGenericRadioModel>(links);
    }
}
