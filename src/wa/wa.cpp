/*
 * Builds the store's shared record with its progress at the waiting state, and gives each store
 * command either that record or the not-started error.
 */
#include "wa/wa.hpp"

#include "main/app.hpp"

namespace quilmera {

Wa::Wa(std::filesystem::path folder, sql::Db connection, StoreWorkers store_workers)
    : dir(std::move(folder)), workers(std::move(store_workers)), db(std::move(connection)),
      progress(initial_progress()) {}

json initial_progress() {
    return json{{"etape", "attente"}, {"fait", 0}, {"total", 0}, {"analyse_fait", 0}, {"analyse_total", 0}};
}

Result<std::shared_ptr<Wa>> require_store(App& app) {
    auto wa = app.wa();
    // Only an empty pointer from the app fails.
    if (!wa) return Err{std::string(kStoreNotStarted)};
    return wa;
}

}  // namespace quilmera
