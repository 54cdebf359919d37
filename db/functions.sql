-- Tavro Timetable: database functions, called as POST /rest/v1/rpc/<name>.
--
-- Applied after schema.sql and policies.sql, and again whenever a db/*.sql file changes: write every
-- function as `create or replace`. Functions run as the caller (security invoker) unless they say
-- otherwise, so row-level security still decides what they may touch; each one that takes a school id
-- checks that the caller owns that school before it changes anything.
--
-- Keep one section per feature, headed by a comment, in the order they were added.

-- Manual save of a timetable: replaces every slot of one school and schedule version with the given rows in
-- one transaction, so a failure part-way leaves the previous timetable in place. p_rows is a JSON array of
-- {lesson_id, day_index, period_index, assigned_room_id, is_locked}; school and version come from the
-- arguments, never from the rows. An empty array empties the version only with p_allow_empty.
create or replace function public.replace_schedule_slots(
  p_school_id uuid,
  p_schedule_version int,
  p_rows json,
  p_allow_empty boolean default false)
returns integer
language plpgsql
security invoker
set search_path = public
as $$
declare
  rows_json json := coalesce(p_rows, '[]'::json);
  inserted integer;
begin
  if not exists (select 1 from public.schools s where s.id = p_school_id and s.owner_id = auth.uid()) then
    raise exception 'not the owner of school %', p_school_id using errcode = '42501';
  end if;
  if p_schedule_version is null or p_schedule_version not between 1 and 3 then
    raise exception 'schedule version must be 1, 2 or 3' using errcode = '22023';
  end if;
  if json_typeof(rows_json) <> 'array' then
    raise exception 'p_rows must be a JSON array' using errcode = '22023';
  end if;
  if json_array_length(rows_json) = 0 and not coalesce(p_allow_empty, false) then
    raise exception 'refusing to empty the timetable without p_allow_empty' using errcode = '22023';
  end if;
  -- Every slot must name a lesson of this school (a foreign key alone would accept another school's).
  if exists (
    select 1
    from json_to_recordset(rows_json) as r(lesson_id uuid)
    where r.lesson_id is null
       or not exists (select 1 from public.lessons l where l.id = r.lesson_id and l.school_id = p_school_id)) then
    raise exception 'a slot names no lesson of school %', p_school_id using errcode = '23503';
  end if;

  delete from public.schedule_slots where school_id = p_school_id and schedule_version = p_schedule_version;

  insert into public.schedule_slots
    (school_id, lesson_id, day_index, period_index, assigned_room_id, schedule_version, is_locked)
  select p_school_id, r.lesson_id, r.day_index, r.period_index, r.assigned_room_id, p_schedule_version,
         coalesce(r.is_locked, false)
  from json_to_recordset(rows_json)
    as r(lesson_id uuid, day_index int, period_index int, assigned_room_id uuid, is_locked boolean);
  get diagnostics inserted = row_count;
  return inserted;
end
$$;
