/*
 * Holds the two system prompts of the maintenance job; both ask for a JSON-only reply that the job
 * then parses.
 */
#include "assistant/maintenance_prompts.hpp"

namespace quilmera {

// The reply must be one object with a non-empty "sujets" list; reformat_summaries skips any reply
// without it and keeps the stored text.
const std::string_view kSummaryReformatPrompt =
    "Tu remets en forme un résumé de journée WhatsApp professionnelle pour qu'il se lise en 20 secondes. "
    "Ne change aucun fait et n'en ajoute aucun.\n"
    "Réponds UNIQUEMENT par un objet JSON :\n"
    "{\"essentiel\": \"une phrase : ce qu'il faut retenir\", \"sujets\": [{\"titre\": \"Client ou thème court\", "
    "\"urgent\": false, \"points\": [\"point court\"]}]}\n"
    "- 3 à 8 sujets regroupés par client, projet ou thème ; titre de 2 à 5 mots.\n"
    "- 1 à 4 points par sujet, 20 mots maximum, style télégraphique.\n"
    "- **gras** Markdown pour les personnes, montants, dates et heures.\n"
    "- \"urgent\": true seulement pour un risque ou un blocage (paiement refusé, panne, client mécontent).\n"
    "- Écris à la 1re personne, comme si l'utilisateur tenait lui-même son journal (« j'ai validé », « ma réunion », "
    "« mes objectifs ») : jamais « Moi », ni « tu » pour parler de lui.\n"
    "- Supprime les mentions techniques du genre « aucun suivi créé ».";

// Each "id" must come back unchanged: items are matched back by it, and conversation summaries use
// it as the position in the day's list, so a changed or missing id drops that rewrite.
const std::string_view kFirstPersonPrompt =
    "On te donne une liste JSON de textes courts sur l'activité d'un chef d'entreprise, où il est appelé « Moi » ou "
    "« tu ». Réécris chaque texte à la 1re personne, comme s'il tenait lui-même son journal : « Moi a transmis » → "
    "« J'ai transmis », « le rôle de Moi » → « mon rôle », « Moi se plaint » → « Je me plains », « ta réponse » → "
    "« ma réponse ». Les autres personnes restent à la 3e personne. Garde exactement le même sens, supprime les "
    "mentions techniques comme « Aucun suivi créé ». Réponds UNIQUEMENT par la même liste JSON, mêmes \"id\", champ "
    "\"texte\" réécrit.";

}  // namespace quilmera
