-- Saving a link. The app sends the link as it was dropped, its canonical form (tracking
-- parameters removed) and a platform code; the item is made here, so that the server can enrich
-- it later (page title, thumbnail). Both procedures run as the caller: row-level security
-- applies to every row they write, and the arguments are only ever values.

-- The title a link item shows until it is enriched: the link's host without "www.", or the
-- link itself when it has no host.
create function private.link_title(p_link text)
returns text
language sql
immutable
set search_path = ''
as $$
    select coalesce(
        nullif(regexp_replace(
                   lower((regexp_match(p_link,
                                       '^[a-z][a-z0-9+.-]*://(?:[^/?#@]*@)?(\[[^]]*\]|[^/?#:]*)',
                                       'i'))[1]),
                   '^www\.', ''),
               ''),
        p_link);
$$;

create function private.create_link_item(p_url text, p_canonical_url text, p_platform text,
                                         p_text text)
returns uuid
language plpgsql
security invoker
set search_path = ''
as $$
declare
    caller uuid := auth.uid();
    link text := btrim(p_url);
    canonical text := coalesce(nullif(btrim(p_canonical_url), ''), btrim(p_url));
    new_id uuid;
begin
    if caller is null then
        raise exception 'sign in to save links' using errcode = '42501';
    end if;
    if link is null or link !~* '^https?:' then
        raise exception 'not a web link: %', left(coalesce(p_url, ''), 200)
            using errcode = '22023';
    end if;
    -- "pending": nothing is known of the page yet; enrichment sets the real title and status.
    insert into public.items (user_id, kind, title, status, url, canonical_url, platform, text)
    values (caller, 'link', private.link_title(canonical), 'pending', link, canonical,
            coalesce(nullif(btrim(p_platform), ''), 'other'), coalesce(p_text, ''))
    returning id into new_id;
    return new_id;
end;
$$;

create function public.save_item(p_url text, p_canonical_url text, p_platform text, p_text text)
returns uuid
language sql
security invoker
set search_path = ''
as $$
    select private.create_link_item(p_url, p_canonical_url, p_platform, p_text);
$$;

create function public.save_item_to_project(p_url text, p_canonical_url text, p_platform text,
                                            p_text text, p_project uuid)
returns uuid
language plpgsql
security invoker
set search_path = ''
as $$
declare
    new_id uuid;
begin
    -- Another user's project and a deleted one look the same to the caller. 42501 makes the
    -- API answer 403, as for any write that the access rules refuse.
    if not exists (select 1 from public.projects
                   where id = p_project and owner_id = (select auth.uid())) then
        raise exception 'not one of your projects: %', p_project using errcode = '42501';
    end if;
    new_id := private.create_link_item(p_url, p_canonical_url, p_platform, p_text);
    insert into public.project_items (project_id, item_id, added_by)
    values (p_project, new_id, auth.uid());
    return new_id;
end;
$$;

revoke all on function private.link_title(text) from public;
revoke all on function private.create_link_item(text, text, text, text) from public;
revoke all on function public.save_item(text, text, text, text) from public, anon;
revoke all on function public.save_item_to_project(text, text, text, text, uuid)
    from public, anon;
grant execute on function private.link_title(text) to authenticated;
grant execute on function private.create_link_item(text, text, text, text) to authenticated;
grant execute on function public.save_item(text, text, text, text) to authenticated;
grant execute on function public.save_item_to_project(text, text, text, text, uuid)
    to authenticated;
