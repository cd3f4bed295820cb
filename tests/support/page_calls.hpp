#pragma once
// A page call handed to the application in process, as the bridge hands it.

#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/page_call.hpp"

namespace quilmera {
class App;
}

namespace quilmera::test {

// Admission, then the dispatcher; the answer given at once, or the error
// "no answer" when none came (a command that answers later).
Result<json> answer_now(App& app, const PageCall& call);

}  // namespace quilmera::test
