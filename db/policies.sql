-- Tavro Timetable: who may read and write what. Row-level security on every table; PostgreSQL enforces it
-- for every request, which runs under the role and claims of the caller's token.
--
--   * a school-bound row belongs to the signed-in owner of its school (schools.owner_id = auth.uid());
--   * `anon` reaches no table: everything here needs a signed-in account;
--   * the operator is a server-side fact: app_metadata.operator = true, set by `tavro-backend operator add`
--     (or an administrator of a hosted project). user_metadata is writable by its user and grants nothing.
-- Idempotent: policies are dropped and created again.

-- A signed-in account reads and writes rows and nothing more: no TRUNCATE (which row-level security does not
-- govern), REFERENCES or TRIGGER.
revoke all on all tables in schema public from anon, authenticated;
grant select, insert, update, delete on all tables in schema public to authenticated;
revoke insert, update, delete on public.school_app_admins, public.schedule_revisions from authenticated;

do $$
declare
  t text;
begin
  foreach t in array array[
    'schools', 'teachers', 'subjects', 'subjects_fixed', 'classes', 'classrooms', 'lessons', 'schedule_slots',
    'teacher_schedule_overrides', 'schedule_statistics', 'schedule_snapshots', 'teacher_absences',
    'substitute_assignments', 'lesson_swaps', 'teacher_notifications', 'schedule_notification_logs',
    'student_view_accounts', 'school_app_admins', 'contact_messages', 'schedule_revisions']
  loop
    execute format('alter table public.%I enable row level security', t);
  end loop;
end
$$;

-- schools: one row per owner. Accounts made for a school app administrator own no school.
drop policy if exists schools_owner_select on public.schools;
create policy schools_owner_select on public.schools for select to authenticated
  using (owner_id = (select auth.uid()));
drop policy if exists schools_owner_insert on public.schools;
create policy schools_owner_insert on public.schools for insert to authenticated
  with check (
    owner_id = (select auth.uid())
    and coalesce((select auth.jwt()) -> 'app_metadata' ->> 'app_only_admin', 'false') <> 'true'
    and coalesce((select auth.jwt()) -> 'user_metadata' ->> 'app_only_admin', 'false') <> 'true');
drop policy if exists schools_owner_update on public.schools;
create policy schools_owner_update on public.schools for update to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));
drop policy if exists schools_owner_delete on public.schools;
create policy schools_owner_delete on public.schools for delete to authenticated
  using (owner_id = (select auth.uid()));

-- Tables the owner reads and writes in full.
do $$
declare
  t text;
begin
  foreach t in array array[
    'teachers', 'subjects', 'classes', 'classrooms', 'lessons', 'schedule_slots', 'teacher_schedule_overrides',
    'schedule_statistics', 'schedule_snapshots', 'teacher_absences', 'substitute_assignments', 'lesson_swaps',
    'teacher_notifications', 'schedule_notification_logs']
  loop
    execute format('drop policy if exists %I on public.%I', t || '_school_owner', t);
    execute format(
      'create policy %I on public.%I for all to authenticated '
      'using (school_id in (select s.id from public.schools s where s.owner_id = (select auth.uid()))) '
      'with check (school_id in (select s.id from public.schools s where s.owner_id = (select auth.uid())))',
      t || '_school_owner', t);
  end loop;
end
$$;

-- Read only for the owner: the teacher app's student accounts, the app administrators (written by the
-- manage-school-app-admin function alone) and the timetables' revisions (written by the saves alone).
do $$
declare
  t text;
begin
  foreach t in array array['student_view_accounts', 'school_app_admins', 'schedule_revisions']
  loop
    execute format('drop policy if exists %I on public.%I', t || '_school_owner_select', t);
    execute format(
      'create policy %I on public.%I for select to authenticated '
      'using (school_id in (select s.id from public.schools s where s.owner_id = (select auth.uid())))',
      t || '_school_owner_select', t);
  end loop;
end
$$;

-- The fixed-subject catalogue: every signed-in user reads it, the operator alone writes it.
drop policy if exists subjects_fixed_read on public.subjects_fixed;
create policy subjects_fixed_read on public.subjects_fixed for select to authenticated using (true);
drop policy if exists subjects_fixed_operator_write on public.subjects_fixed;
create policy subjects_fixed_operator_write on public.subjects_fixed for all to authenticated
  using (coalesce((select auth.jwt()) -> 'app_metadata' ->> 'operator', 'false') = 'true')
  with check (coalesce((select auth.jwt()) -> 'app_metadata' ->> 'operator', 'false') = 'true');

-- Contact messages: a user sends messages under their own account and address (both from the token) and
-- reads those their account wrote: an address may pass to another account (a deleted app administrator's
-- user name taken again, an owner's changed address), the messages do not. The operator reads and answers
-- all of them.
drop policy if exists contact_messages_own_select on public.contact_messages;
create policy contact_messages_own_select on public.contact_messages for select to authenticated
  using (user_id = (select auth.uid()));
drop policy if exists contact_messages_own_insert on public.contact_messages;
create policy contact_messages_own_insert on public.contact_messages for insert to authenticated
  with check (user_id = (select auth.uid()) and user_email = (select auth.jwt()) ->> 'email'
              and reply is null and replied_at is null and replied_by is null);
drop policy if exists contact_messages_operator on public.contact_messages;
create policy contact_messages_operator on public.contact_messages for all to authenticated
  using (coalesce((select auth.jwt()) -> 'app_metadata' ->> 'operator', 'false') = 'true')
  with check (coalesce((select auth.jwt()) -> 'app_metadata' ->> 'operator', 'false') = 'true');

-- Storage: bucket "school-assets", read by anyone (public bucket). An owner writes under schools/<school id>/
-- and subjects/<school id>/ of a school they own; the operator's catalogue pictures go under the operator's
-- own school like any other subject's. Pictures only, of the types the application offers (no SVG, which
-- may hold scripts).
insert into storage.buckets (id, name, public, allowed_mime_types)
  values ('school-assets', 'school-assets', true, array['image/png', 'image/jpeg', 'image/webp', 'image/gif'])
  on conflict (id) do update set allowed_mime_types = excluded.allowed_mime_types;

drop policy if exists school_assets_read on storage.objects;
create policy school_assets_read on storage.objects for select to authenticated
  using (bucket_id = 'school-assets');
drop policy if exists school_assets_owner_insert on storage.objects;
create policy school_assets_owner_insert on storage.objects for insert to authenticated
  with check (
    bucket_id = 'school-assets'
    and (storage.foldername(name))[1] in ('schools', 'subjects')
    and (storage.foldername(name))[2] in (select s.id::text from public.schools s
                                          where s.owner_id = (select auth.uid())));
drop policy if exists school_assets_owner_update on storage.objects;
create policy school_assets_owner_update on storage.objects for update to authenticated
  using (
    bucket_id = 'school-assets'
    and (storage.foldername(name))[1] in ('schools', 'subjects')
    and (storage.foldername(name))[2] in (select s.id::text from public.schools s
                                          where s.owner_id = (select auth.uid())))
  with check (
    bucket_id = 'school-assets'
    and (storage.foldername(name))[1] in ('schools', 'subjects')
    and (storage.foldername(name))[2] in (select s.id::text from public.schools s
                                          where s.owner_id = (select auth.uid())));

-- The aSc import's secret: read and made by the school's owner alone, never changed or deleted (the ids of
-- the rows imported under it would no longer be found); it goes with its school.
alter table public.school_import_secrets enable row level security;
revoke update, delete on public.school_import_secrets from authenticated;
drop policy if exists school_import_secrets_owner_select on public.school_import_secrets;
create policy school_import_secrets_owner_select on public.school_import_secrets for select to authenticated
  using (school_id in (select s.id from public.schools s where s.owner_id = (select auth.uid())));
drop policy if exists school_import_secrets_owner_insert on public.school_import_secrets;
create policy school_import_secrets_owner_insert on public.school_import_secrets for insert to authenticated
  with check (school_id in (select s.id from public.schools s where s.owner_id = (select auth.uid())));
