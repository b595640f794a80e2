// The clip's own rows: the rendered input and the library's output of it.
#include "peer_method.h"

namespace shake {

peer_method input_method()
{
    return {"input", method_source::clip_input, nullptr, false};
}

peer_method library_method()
{
    return {"library", method_source::clip_library, nullptr, false};
}

} // namespace shake
