-- Functions that trial.py calls, one line at a time, through ardour7-lua's interactive prompt.
-- The prompt runs every line as its own chunk, so the state lives in globals. Lines meant for
-- the driver start with "@@ ".

local function say(...)
  print("@@ " .. table.concat({ ... }, " "))
  io.stdout:flush()
end

local kinds = {
  LV2 = { ARDOUR.PluginType.LV2, "https://corvane.audio/plugins/orindel-rq58-ii" },
  VST3 = { ARDOUR.PluginType.VST3, "Orindel RQ58 II" },
}

function trial_start_engine()
  AudioEngine:set_backend("JACK", "", "")
  say("engine", tostring(AudioEngine:start(false) == 0))
end

function trial_list_plugins()
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.name:find("Orindel", 1, true) then
      say("listed", p.name, "|", p.creator, "|", p.category, "|", p.unique_id)
    end
  end
end

function trial_new_session(folder)
  say("created", tostring(create_session(folder, "trial", 48000)))
end

function trial_reopen(folder)
  close_session()
  say("reopened", tostring(load_session(folder, "trial")))
end

function trial_save()
  Session:save_state("", false, false, false, false, false)
  say("saved")
end

local function track(name)
  local route = Session:route_by_name(name)
  assert(not route:isnil(), "no track " .. name)
  return route
end

local function insert(name)
  return track(name):the_instrument():to_insert()
end

function trial_add_track(kind, name)
  name = name or kind
  local info = ARDOUR.LuaAPI.new_plugin_info(kinds[kind][2], kinds[kind][1])
  if info:isnil() then
    say("added", name, "false")
    return
  end
  local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, name,
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  for t in tracks:iter() do
    -- Play what comes in on the track's MIDI input whatever the transport does.
    t:to_track():monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput,
      PBD.GroupControlDisposition.NoGroup)
  end
  say("added", name, tostring(tracks:size() == 1))
end

-- What the host shows of the instrument: its name and maker, latency, presets and the
-- automatable controls, one "@@ param" line each.
function trial_describe(name)
  local pi = insert(name)
  local plugin = pi:plugin(0)
  say("plugin", name, plugin:name(), "|", plugin:maker())
  say("latency", name, tostring(pi:signal_latency()))
  -- Ardour's Lua has no preset list; it can only look a preset up by name.
  local ok, preset = pcall(function() return plugin:preset_by_label("Session") end)
  say("preset", name, tostring(ok and preset ~= nil and preset.label == "Session"))
  local controls = 0
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_input(i) and plugin:parameter_is_control(i) then
      controls = controls + 1
      local _, d = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
      say("param", name, tostring(i), string.format("%.6f", d[2].normal), d[2].label)
    end
  end
  say("controls", name, tostring(controls))
end

local function index_of(plugin, label)
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(i) then
      local _, d = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
      if d[2].label == label then
        return i
      end
    end
  end
  error("no parameter " .. label)
end

-- Values are the plug-in's own, which for a VST3 is the normalised 0..1 value.
function trial_set_param(name, label, value)
  local pi = insert(name)
  local ok = ARDOUR.LuaAPI.set_processor_param(pi, index_of(pi:plugin(0), label), value)
  say("set", name, label, tostring(ok))
end

function trial_get_param(name, label)
  local pi = insert(name)
  local value = ARDOUR.LuaAPI.get_processor_param(pi, index_of(pi:plugin(0), label))
  say("value", name, label, string.format("%.6f", value))
end

function trial_roll(on)
  if on then
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  else
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  end
  say("roll", tostring(on))
end

function trial_bpm()
  local tm = Temporal.TempoMap.read()
  say("bpm", string.format("%.3f", tm:tempo_at(Temporal.timepos_t(0)):note_types_per_minute()))
end

-- The controls Ardour automates and lists in its generic view: a VST3's parameters, an LV2's
-- properties (the plug-in's parameters are LV2 patch properties, not control ports).
local function automatable(name)
  local auto = insert(name):to_automatable()
  local result = {}
  for p in auto:all_automatable_params():iter() do
    local ac = auto:automation_control(p, false)
    if not ac:isnil() and (p:type() == ARDOUR.AutomationType.PluginAutomation
        or ac:name():find("^property%-")) then
      result[#result + 1] = ac
    end
  end
  return result
end

local function control(name, label)
  for _, ac in ipairs(automatable(name)) do
    if ac:desc().label == label then
      return ac
    end
  end
  error("no control " .. label)
end

-- One "@@ view" line a control: value|print format (Ardour's unit display)|enumeration|integer|label.
function trial_view(name)
  for _, ac in ipairs(automatable(name)) do
    local d = ac:desc()
    say("view", name, table.concat({ string.format("%.6f", ac:get_value()), d.print_fmt,
      tostring(d.enumeration), tostring(d.integer_step), d.label }, "|"))
  end
end

-- A straight automation line from `from` at the session start to `to` after `seconds`, played.
function trial_ramp(name, label, from, to, seconds)
  local ac = control(name, label)
  local list = ac:alist()
  list:clear_list()
  list:add(Temporal.timepos_t(0), from, false, false)
  list:add(Temporal.timepos_t(math.floor(seconds * Session:nominal_sample_rate())), to, false, false)
  ac:set_automation_state(ARDOUR.AutoState.Play)
  say("ramp", name, tostring(list:size() == 2 and ac:automation_state() == ARDOUR.AutoState.Play))
end

function trial_locate_start()
  Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  say("located")
end

function trial_set_control(name, label, value)
  control(name, label):set_value(value, PBD.GroupControlDisposition.NoGroup)
  say("set", name, label)
end

function trial_control_value(name, label)
  say("control", name, label, string.format("%.4f", control(name, label):get_value()))
end
