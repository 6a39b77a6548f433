// The phone remote's page: HTML, CSS and a little JavaScript, built into
// the program, loading nothing from elsewhere but the service's thumbnails.
#pragma once

#include <string>

namespace mirabel {

const std::string& remote_page();

}  // namespace mirabel
