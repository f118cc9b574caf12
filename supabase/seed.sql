-- Local development data: none is needed. The plans are part of the schema (migrations);
-- accounts come from Auth. Kept so `supabase db reset` finds the file it expects.

