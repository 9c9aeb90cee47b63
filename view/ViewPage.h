// SPDX-License-Identifier: Apache-2.0
// The page the view serves (page/view.html), built into the program so that it needs no file and no
// network.
#ifndef VORN_VIEW_VIEW_PAGE_H
#define VORN_VIEW_VIEW_PAGE_H

#include <string_view>

namespace vorn_view {

std::string_view ViewPage();

}  // namespace vorn_view

#endif
