#pragma once

class PgConnection;

// Applies the compiled-in SQL (the local platform, then db/schema.sql, db/policies.sql, db/functions.sql and
// any other db/*.sql) in one transaction whenever its digest differs from the one last applied. The files
// are idempotent, so an existing data directory picks up new functions and policies on its next start.
void applySchema(PgConnection& superuser);
