#pragma once
// The file format of suivi.db: the batch run at every start and the column
// additions that follow it.

#include <array>
#include <string_view>

#include "common/result.hpp"
#include "wa/sqlite.hpp"

namespace quilmera {

// Every statement is idempotent; the view is re-created each time so that a
// changed definition takes effect at the next start. The assistant reads
// this view directly: its text is an interface, keep it as it stands.
inline constexpr std::string_view kSchemaBatch = R"sql(PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS chats(id TEXT PRIMARY KEY, nom TEXT, groupe INTEGER DEFAULT 0, dernier INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS messages(
  n INTEGER PRIMARY KEY, id TEXT UNIQUE NOT NULL, chat_id TEXT NOT NULL, ts INTEGER NOT NULL, moi INTEGER NOT NULL,
  de TEXT, type TEXT, texte TEXT, duree INTEGER DEFAULT 0, cite TEXT, transcription TEXT, audio TEXT, audio_etat TEXT,
  analyse INTEGER DEFAULT 0);
CREATE INDEX IF NOT EXISTS messages_chat_ts ON messages(chat_id, ts);
CREATE INDEX IF NOT EXISTS messages_ts ON messages(ts);
CREATE INDEX IF NOT EXISTS messages_analyse ON messages(analyse, ts);
CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(texte, chat, de, tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS rapports(jour TEXT PRIMARY KEY, resume TEXT, conversations TEXT, maj INTEGER);
CREATE TABLE IF NOT EXISTS suivis(
  id INTEGER PRIMARY KEY, type TEXT, chat_id TEXT, contact TEXT, quoi TEXT, echeance TEXT, priorite TEXT,
  cree INTEGER, fait INTEGER DEFAULT 0, fait_le INTEGER, notifie INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS meta(cle TEXT PRIMARY KEY, valeur TEXT);
DROP VIEW IF EXISTS v_messages;
CREATE VIEW v_messages AS
SELECT m.n, m.id AS msg_id, datetime(m.ts, 'unixepoch', 'localtime') AS quand, coalesce(c.nom, m.chat_id) AS conversation,
  coalesce(c.groupe, 0) AS groupe, m.chat_id,
  CASE WHEN m.moi = 1 THEN 'Moi' ELSE coalesce(m.de, '') END AS de, m.type,
  trim(coalesce(m.texte, '') || CASE WHEN m.transcription IS NOT NULL THEN ' [vocal transcrit] ' || m.transcription ELSE '' END) AS texte,
  m.cite
FROM messages m LEFT JOIN chats c ON c.id = m.chat_id;
)sql";

// Columns added to `suivis` after its first release. On a database that has
// them already each statement fails (duplicate column): that is the normal
// case and is ignored.
inline constexpr std::array<std::string_view, 3> kMigrations = {
    "ALTER TABLE suivis ADD COLUMN depuis TEXT",
    "ALTER TABLE suivis ADD COLUMN message TEXT",
    "ALTER TABLE suivis ADD COLUMN date_manuelle INTEGER DEFAULT 0",
};

// Not part of the published schema: small indexes of the voice notes
// waiting for their transcription (counted by the dashboard at every
// refresh, listed at start) and of those never fetched (listed at each
// capture pass), so that these read a handful of rows instead of every
// message. A failure only costs that speed.
inline constexpr std::array<std::string_view, 2> kVoiceNoteIndexes = {
    "CREATE INDEX IF NOT EXISTS messages_audio_file ON messages(audio_etat) WHERE audio_etat='file'",
    "CREATE INDEX IF NOT EXISTS messages_audio_missing ON messages(ts) "
    "WHERE type IN ('ptt','audio') AND audio_etat IS NULL",
};

// Not part of the published schema either: per chat, a count of the changes
// to what its Markdown copy shows (`version`, raised by the writes of
// messages and transcriptions in their own transactions) and a record of
// the copy's file and what it was made from (`copie`, a JSON text
// withdrawn before each copy is put in place and written after it). A
// start then writes again only the copies that changed. Its failure only
// costs those writes: without a record every copy is written.
inline constexpr std::string_view kCopiesTable =
    "CREATE TABLE IF NOT EXISTS copies(chat_id TEXT PRIMARY KEY, version INTEGER NOT NULL DEFAULT 0, copie TEXT)";

// Runs the batch (its error is the answer), then the migrations (their
// errors ignored), then the indexes of voice notes and the table of copies.
Result<void> apply_schema(sql::Db& db);

}  // namespace quilmera
