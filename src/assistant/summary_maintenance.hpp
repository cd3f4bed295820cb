#pragma once
// The one-shot maintenance job run at every start of the store: day
// summaries still in plain text are rewritten into the structured form and,
// once in the life of the database (meta "premiere_personne"), every stored
// summary, follow-up item and conversation summary is rewritten in the
// first person. Each rewrite is one run of the assistant tool; every update
// applies only while the stored value is still the one sent, so that a
// write of the analysis meanwhile stands.

#include <memory>
#include <stop_token>

#include "wa/wa.hpp"

namespace quilmera {

class App;

// Starts the job with `app.spawn`.
void start_summary_maintenance(App& app, std::shared_ptr<Wa> wa);

// The job's body. A stop request ends it between two tool runs, before the
// first-person rewrite is recorded as done (the next start does it again).
void first_person_maintenance(App& app, Wa& wa, std::stop_token stop = {});

}  // namespace quilmera
