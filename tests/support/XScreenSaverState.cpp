/*
 * Asks the X server for its saver state on a connection opened and closed within one call, then
 * maps the reply to an enum that a second function spells as a word. The state starts as Unknown,
 * so a failed connection, a missing reply and an unlisted value all end there.
 */
#include "XScreenSaverState.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace e2e {

SaverState screenSaverState()
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    SaverState state = SaverState::Unknown;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        xcb_screensaver_query_info_reply_t* info =
            xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, it.data->root), nullptr);
        if (info) {
            switch (info->state) {
            case XCB_SCREENSAVER_STATE_OFF: state = SaverState::Off; break;
            case XCB_SCREENSAVER_STATE_ON: state = SaverState::On; break;
            case XCB_SCREENSAVER_STATE_CYCLE: state = SaverState::Cycle; break;
            case XCB_SCREENSAVER_STATE_DISABLED: state = SaverState::Disabled; break;
            default: break;
            }
        }
        // The reply belongs to the caller and came from malloc; free accepts the null of a failed
        // query.
        std::free(info);
    }
    // xcb_connect returns an object even when it fails, so this runs on both paths.
    xcb_disconnect(c);
    return state;
}

QString saverStateName(SaverState state)
{
    switch (state) {
    case SaverState::Off: return QStringLiteral("off");
    case SaverState::On: return QStringLiteral("on");
    case SaverState::Cycle: return QStringLiteral("cycle");
    case SaverState::Disabled: return QStringLiteral("disabled");
    case SaverState::Unknown: return QStringLiteral("unknown");
    }
    return {};
}

}  // namespace e2e
