-- The link-saving procedures, called with the app's argument names.
begin;
create extension if not exists pgtap with schema extensions;
select plan(13);

insert into auth.users (id, email) values
    ('a0000000-0000-4000-8000-00000000000a', 'ann@example.com'),
    ('b0000000-0000-4000-8000-00000000000b', 'bob@example.com');
insert into public.projects (id, owner_id, title, position) values
    ('a1000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-00000000000a', 'Ann''s', 0),
    ('b1000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-00000000000b', 'Bob''s', 0);

select results_eq(
    $$select private.link_title(link) from (values
        ('https://www.youtube.com/watch?v=abc'),
        ('HTTPS://user:secret@WWW.Example.COM:8080/path'),
        ('https://[::1]/x'),
        ('http:no-host'),
        ('https://www/')) as links (link)$$,
    $$values ('youtube.com'::text), ('example.com'), ('[::1]'), ('http:no-host'), ('www')$$,
    'a link item is titled with its host, without "www."');

create function pg_temp.sign_in_as(p_user uuid) returns void language sql as $$
    select set_config('request.jwt.claims',
                      json_build_object('sub', p_user, 'role', 'authenticated')::text, true),
           set_config('role', 'authenticated', true);
$$;

select pg_temp.sign_in_as('a0000000-0000-4000-8000-00000000000a');

select isnt(
    public.save_item(p_url => 'https://www.youtube.com/watch?v=abc&si=share',
                     p_canonical_url => 'https://www.youtube.com/watch?v=abc',
                     p_platform => 'youtube', p_text => ''),
    null, 'save_item answers the new item''s id');

select results_eq(
    $$select user_id, kind, title, status, url, canonical_url, platform, text, storage_path
      from public.items$$,
    $$values ('a0000000-0000-4000-8000-00000000000a'::uuid, 'link'::text, 'youtube.com'::text,
              'pending'::text, 'https://www.youtube.com/watch?v=abc&si=share'::text,
              'https://www.youtube.com/watch?v=abc'::text, 'youtube'::text, ''::text,
              null::text)$$,
    'save_item makes a pending link item for the caller');

select lives_ok(
    $$select public.save_item_to_project(
        p_url => 'https://example.com/a', p_canonical_url => 'https://example.com/a',
        p_platform => 'web', p_text => '', p_project => 'a1000000-0000-4000-8000-000000000001')$$,
    'save_item_to_project accepts the caller''s project');

select results_eq(
    $$select i.url, f.added_by from public.project_items f join public.items i on i.id = f.item_id
      where f.project_id = 'a1000000-0000-4000-8000-000000000001'$$,
    $$values ('https://example.com/a'::text, 'a0000000-0000-4000-8000-00000000000a'::uuid)$$,
    'save_item_to_project files the new item into the project');

select throws_ok(
    $$select public.save_item_to_project(
        p_url => 'https://example.com/b', p_canonical_url => 'https://example.com/b',
        p_platform => 'web', p_text => '', p_project => 'b1000000-0000-4000-8000-000000000001')$$,
    '42501', 'not one of your projects: b1000000-0000-4000-8000-000000000001',
    'another user''s project is refused');

select throws_ok(
    $$select public.save_item_to_project(
        p_url => 'https://example.com/c', p_canonical_url => 'https://example.com/c',
        p_platform => 'web', p_text => '', p_project => 'c1000000-0000-4000-8000-000000000001')$$,
    '42501', null, 'a project that does not exist is refused');

select is((select count(*) from public.items where url like 'https://example.com/%'), 1::bigint,
          'a refused save leaves no item behind');

select throws_ok(
    $$select public.save_item(p_url => 'ftp://example.com/file', p_canonical_url => '',
                              p_platform => 'other', p_text => '')$$,
    '22023', 'not a web link: ftp://example.com/file', 'a link that is not http(s) is refused');

-- Arguments are stored as values, whatever they hold.
select lives_ok(
    $$select public.save_item(p_url => 'https://example.com/?q='');drop table public.items;--',
                              p_canonical_url => '', p_platform => '', p_text => 'x'' or ''1''=''1')$$,
    'a link full of SQL is saved like any other');

select results_eq(
    $$select url, canonical_url, platform, text from public.items
      where url like 'https://example.com/?q=%'$$,
    $$values ('https://example.com/?q='');drop table public.items;--'::text,
              'https://example.com/?q='');drop table public.items;--'::text,
              'other'::text, 'x'' or ''1''=''1'::text)$$,
    'it is stored as it was sent, the empty canonical form and platform filled in');

select pg_temp.sign_in_as('b0000000-0000-4000-8000-00000000000b');

select is_empty($$select id from public.items$$, 'the other user sees none of these links');

set local "request.jwt.claims" to '{"role":"authenticated"}';
select throws_ok(
    $$select public.save_item(p_url => 'https://example.com', p_canonical_url => '',
                              p_platform => 'web', p_text => '')$$,
    '42501', 'sign in to save links', 'a request without a user saves nothing');

select * from finish();
rollback;
