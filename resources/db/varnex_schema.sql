-- Schema and reference rows of the Varnex configuration database.
--
-- The program creates no table: a new configuration database is made from
-- this file (scripts/make-demo-db.sh, the test fixtures), for example
--     sqlite3 varnex.sqlite < resources/db/varnex_schema.sql
--
-- Every row of a configuration version hangs off its `version` row through
-- foreign keys with ON DELETE CASCADE, so deleting a version removes its whole
-- set-up (device, channels, switches, sensors, coefficients, dependencies,
-- Modbus addresses, scheduled-export rows) and nothing else. The triggers at
-- the end remove `finder_params` rows whose channel or switch position is gone.
-- The program switches foreign-key enforcement on for its connection.
--
-- Layout of this file: one statement per paragraph; a statement ends with a
-- line ending in ";" (a trigger with the line "END;"). The test fixtures split
-- the file on that rule, so keep it.

CREATE TABLE compatiblevarnexversions (
    version TEXT NOT NULL UNIQUE
);

CREATE TABLE version (
    idversion INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT DEFAULT '',
    datetime TEXT
);

-- Interrogator families; the names are those the program maps to DeviceType.
CREATE TABLE devicetypes (
    iddevicetypes INTEGER PRIMARY KEY,
    typename TEXT NOT NULL UNIQUE
);

-- Catalogue of interrogator models offered by the interrogator editor.
CREATE TABLE originaldevices (
    idoriginal INTEGER PRIMARY KEY,
    caption TEXT DEFAULT '',
    channels_number INTEGER DEFAULT 1,
    fk_type INTEGER REFERENCES devicetypes (iddevicetypes) ON DELETE SET NULL,
    ip TEXT DEFAULT '',
    port INTEGER DEFAULT 0,
    auxport INTEGER DEFAULT 0,
    rate INTEGER DEFAULT 0
);

-- Peak-search parameters of one interrogator channel or switch position:
-- `params` holds one JSON object (UTF-8, stored as text or bytes).
CREATE TABLE finder_params (
    idparam INTEGER PRIMARY KEY,
    params BLOB DEFAULT '',
    threshold INTEGER,
    gain INTEGER
);

-- The interrogator of a version: exactly one row per version.
CREATE TABLE devices (
    iddevice INTEGER PRIMARY KEY,
    fk_version INTEGER NOT NULL REFERENCES version (idversion) ON DELETE CASCADE,
    deviceip TEXT DEFAULT '',
    deviceport INTEGER DEFAULT 0,
    auxport INTEGER DEFAULT 0,
    channelsnumber INTEGER DEFAULT 0,
    rate INTEGER DEFAULT 0,
    fk_devicetypes INTEGER REFERENCES devicetypes (iddevicetypes) ON DELETE SET NULL,
    fk_original INTEGER REFERENCES originaldevices (idoriginal) ON DELETE SET NULL,
    dynwave_as_static INTEGER DEFAULT 0,
    dynwave_as_static_channel INTEGER DEFAULT 0,
    tarsk_active_channels TEXT DEFAULT '0123',
    tarsk_log_spectrum INTEGER DEFAULT 0
);

CREATE INDEX devices_version ON devices (fk_version);

-- Interrogator channels, numbered from 0.
CREATE TABLE intchannels (
    idchannel INTEGER PRIMARY KEY,
    number INTEGER DEFAULT 0,
    fk_device INTEGER REFERENCES devices (iddevice) ON DELETE CASCADE,
    fk_param INTEGER REFERENCES finder_params (idparam) ON DELETE SET NULL
);

CREATE INDEX intchannels_device ON intchannels (fk_device, number);

-- Optical switch types; the name selects the driver: "Classic", "Sercalo",
-- "Leoni" (serial lines) and "TCP" (reached at "IP:PORT").
CREATE TABLE switchtypes (
    idtype INTEGER PRIMARY KEY,
    name TEXT UNIQUE
);

CREATE TABLE switches (
    idswitch INTEGER PRIMARY KEY,
    name TEXT DEFAULT 'SHWITCH',
    comport TEXT DEFAULT '',
    fk_intchannel INTEGER REFERENCES intchannels (idchannel) ON DELETE CASCADE,
    fk_type INTEGER REFERENCES switchtypes (idtype) ON DELETE SET NULL,
    fk_device_id INTEGER REFERENCES devices (iddevice) ON DELETE CASCADE,
    fk_version INTEGER NOT NULL REFERENCES version (idversion) ON DELETE CASCADE,
    channel_count INTEGER DEFAULT 0
);

CREATE INDEX switches_version ON switches (fk_version, fk_device_id, fk_intchannel);

-- Switch positions, numbered from 0.
CREATE TABLE channels (
    idchannel INTEGER PRIMARY KEY,
    number INTEGER DEFAULT 0,
    fk_switch INTEGER REFERENCES switches (idswitch) ON DELETE CASCADE,
    fk_param INTEGER REFERENCES finder_params (idparam) ON DELETE SET NULL
);

CREATE INDEX channels_switch ON channels (fk_switch, number);

-- Formulas are shared by all versions.
CREATE TABLE formuls (
    idformula INTEGER PRIMARY KEY,
    name TEXT DEFAULT '',
    formula TEXT DEFAULT '',
    coefficients TEXT DEFAULT '',
    variables TEXT DEFAULT '',
    original TEXT DEFAULT '',
    comments TEXT DEFAULT ''
);

CREATE TABLE coeffnames (
    idcoeffname INTEGER PRIMARY KEY,
    name TEXT,
    fk_formula INTEGER REFERENCES formuls (idformula) ON DELETE CASCADE
);

CREATE INDEX coeffnames_formula ON coeffnames (fk_formula);

CREATE TABLE varnames (
    idvarname INTEGER PRIMARY KEY,
    name TEXT,
    fk_formula INTEGER REFERENCES formuls (idformula) ON DELETE CASCADE
);

CREATE INDEX varnames_formula ON varnames (fk_formula);

-- Which value a dependency takes from the other sensor (2: its wavelength).
CREATE TABLE thermotypes (
    idtype INTEGER PRIMARY KEY,
    name TEXT
);

-- Wavelengths in nm. A sensor measured directly has use_switch 0 and
-- fk_intchannel; one behind a switch has use_switch 1, fk_switch, fk_channel.
CREATE TABLE sensors (
    idsensor INTEGER PRIMARY KEY,
    name TEXT DEFAULT 'Unknown',
    bottom REAL DEFAULT 1500.0,
    top REAL DEFAULT 1600.0,
    wl_window REAL DEFAULT 4.0,
    alertthreshold REAL DEFAULT -1000.0,
    use_switch INTEGER DEFAULT 0,
    fk_intchannel INTEGER REFERENCES intchannels (idchannel) ON DELETE SET NULL,
    fk_switch INTEGER REFERENCES switches (idswitch) ON DELETE SET NULL,
    fk_channel INTEGER REFERENCES channels (idchannel) ON DELETE SET NULL,
    fk_formula INTEGER REFERENCES formuls (idformula) ON DELETE SET NULL,
    fk_version INTEGER NOT NULL REFERENCES version (idversion) ON DELETE CASCADE,
    avarageperiod INTEGER DEFAULT 1,
    preciseaverage INTEGER DEFAULT 1,
    error_value REAL DEFAULT -9999.25,
    units TEXT DEFAULT '',
    serialnum TEXT DEFAULT '',
    adjustableBounds INTEGER DEFAULT 0,
    finderAlgId INTEGER DEFAULT 3,
    active INTEGER DEFAULT 1,
    fk_unit INTEGER
);

CREATE INDEX sensors_version ON sensors (fk_version, active);

CREATE INDEX sensors_intchannel ON sensors (fk_intchannel, active, bottom);

CREATE INDEX sensors_switchchannel ON sensors (fk_switch, fk_channel, active, bottom);

CREATE TABLE coeffvalues (
    idcoeffvalue INTEGER PRIMARY KEY,
    value REAL,
    fk_coeffname INTEGER REFERENCES coeffnames (idcoeffname) ON DELETE CASCADE,
    fk_sensor INTEGER REFERENCES sensors (idsensor) ON DELETE CASCADE
);

CREATE INDEX coeffvalues_sensor ON coeffvalues (fk_sensor);

CREATE INDEX coeffvalues_name ON coeffvalues (fk_coeffname);

CREATE TABLE sensordepends (
    iddepend INTEGER PRIMARY KEY,
    fk_owner INTEGER REFERENCES sensors (idsensor) ON DELETE CASCADE,
    fk_varname INTEGER REFERENCES varnames (idvarname) ON DELETE CASCADE,
    fk_thermo INTEGER REFERENCES sensors (idsensor) ON DELETE SET NULL,
    fk_type INTEGER REFERENCES thermotypes (idtype) ON DELETE SET NULL
);

CREATE INDEX sensordepends_owner ON sensordepends (fk_owner);

CREATE INDEX sensordepends_thermo ON sensordepends (fk_thermo);

CREATE INDEX sensordepends_varname ON sensordepends (fk_varname);

-- Modbus data kinds and register tables; `code` is what the program uses.
CREATE TABLE modbusdatakinds (
    idmodbusdatakind INTEGER PRIMARY KEY,
    code INTEGER NOT NULL UNIQUE,
    name TEXT
);

CREATE TABLE modbustables (
    idmodbustable INTEGER PRIMARY KEY,
    code INTEGER NOT NULL UNIQUE,
    name TEXT
);

-- The value-export map of a version.
CREATE TABLE sensorsupervisers (
    idsensorsuperviser INTEGER PRIMARY KEY,
    fk_sensor INTEGER REFERENCES sensors (idsensor) ON DELETE CASCADE,
    fk_data_kind INTEGER REFERENCES modbusdatakinds (idmodbusdatakind) ON DELETE SET NULL,
    fk_modbus_table INTEGER REFERENCES modbustables (idmodbustable) ON DELETE SET NULL,
    data_offset INTEGER DEFAULT 0,
    fk_version INTEGER NOT NULL REFERENCES version (idversion) ON DELETE CASCADE
);

CREATE INDEX sensorsupervisers_version ON sensorsupervisers (fk_version);

CREATE INDEX sensorsupervisers_sensor ON sensorsupervisers (fk_sensor);

-- Health-flag addresses of a version.
CREATE TABLE alarmsensorsupervisers (
    idalarmsensorsuperviser INTEGER PRIMARY KEY,
    fk_sensor INTEGER REFERENCES sensors (idsensor) ON DELETE CASCADE,
    fk_modbus_table INTEGER REFERENCES modbustables (idmodbustable) ON DELETE SET NULL,
    data_offset INTEGER DEFAULT 0,
    fk_version INTEGER NOT NULL REFERENCES version (idversion) ON DELETE CASCADE
);

CREATE INDEX alarmsensorsupervisers_version ON alarmsensorsupervisers (fk_version);

CREATE INDEX alarmsensorsupervisers_sensor ON alarmsensorsupervisers (fk_sensor);

CREATE TABLE alarmintchannelsupervisers (
    idalarmintchannelsuperviser INTEGER PRIMARY KEY,
    fk_intchannel INTEGER REFERENCES intchannels (idchannel) ON DELETE CASCADE,
    fk_modbus_table INTEGER REFERENCES modbustables (idmodbustable) ON DELETE SET NULL,
    data_offset INTEGER DEFAULT 0,
    fk_version INTEGER NOT NULL REFERENCES version (idversion) ON DELETE CASCADE
);

CREATE INDEX alarmintchannelsupervisers_version ON alarmintchannelsupervisers (fk_version);

CREATE INDEX alarmintchannelsupervisers_channel ON alarmintchannelsupervisers (fk_intchannel);

CREATE TABLE alarmswchannelsupervisers (
    idalarmswchannelsuperviser INTEGER PRIMARY KEY,
    fk_swchannel INTEGER REFERENCES channels (idchannel) ON DELETE CASCADE,
    fk_modbus_table INTEGER REFERENCES modbustables (idmodbustable) ON DELETE SET NULL,
    data_offset INTEGER DEFAULT 0,
    fk_version INTEGER NOT NULL REFERENCES version (idversion) ON DELETE CASCADE
);

CREATE INDEX alarmswchannelsupervisers_version ON alarmswchannelsupervisers (fk_version);

CREATE INDEX alarmswchannelsupervisers_channel ON alarmswchannelsupervisers (fk_swchannel);

-- The sixteen system health flags, shared by all versions.
CREATE TABLE alarmsystemsupervisers (
    idalarmsystemsuperviser INTEGER PRIMARY KEY,
    code INTEGER NOT NULL UNIQUE,
    name TEXT,
    fk_modbus_table INTEGER REFERENCES modbustables (idmodbustable) ON DELETE SET NULL,
    data_offset INTEGER DEFAULT 0
);

-- Scheduled daily export.
CREATE TABLE feruloschedule (
    idferuloschedule INTEGER PRIMARY KEY,
    scheduletime TEXT DEFAULT '',
    fk_version INTEGER NOT NULL REFERENCES version (idversion) ON DELETE CASCADE
);

CREATE TABLE ferulosensors (
    idferulosensors INTEGER PRIMARY KEY,
    fk_sensor INTEGER REFERENCES sensors (idsensor) ON DELETE CASCADE,
    fk_version INTEGER NOT NULL REFERENCES version (idversion) ON DELETE CASCADE
);

CREATE INDEX ferulosensors_sensor ON ferulosensors (fk_sensor);

-- A parameter row belongs to the one channel or switch position that points
-- at it; once no row points at it any more it goes too.
CREATE TRIGGER intchannels_drop_params AFTER DELETE ON intchannels
WHEN OLD.fk_param IS NOT NULL
BEGIN
    DELETE FROM finder_params WHERE idparam = OLD.fk_param
        AND NOT EXISTS (SELECT 1 FROM intchannels WHERE fk_param = OLD.fk_param)
        AND NOT EXISTS (SELECT 1 FROM channels WHERE fk_param = OLD.fk_param);
END;

CREATE TRIGGER channels_drop_params AFTER DELETE ON channels
WHEN OLD.fk_param IS NOT NULL
BEGIN
    DELETE FROM finder_params WHERE idparam = OLD.fk_param
        AND NOT EXISTS (SELECT 1 FROM intchannels WHERE fk_param = OLD.fk_param)
        AND NOT EXISTS (SELECT 1 FROM channels WHERE fk_param = OLD.fk_param);
END;

-- Reference rows.

INSERT INTO compatiblevarnexversions (version) VALUES ('db_v2');

INSERT INTO devicetypes (iddevicetypes, typename) VALUES
    (1, 'Static'), (2, 'Dynamic'), (3, 'OlderStatic'), (4, 'WaveDynamic'),
    (5, 'EMU_5Hz'), (6, 'EMU_5Hz_LOG'), (7, 'Modbus 1Hz'), (8, 'Modbus 100Hz'),
    (9, 'WebSocket');

INSERT INTO originaldevices
    (idoriginal, caption, channels_number, fk_type, ip, port, auxport, rate)
VALUES
    (1, 'Static interrogator, 4 channels', 4, 1, '192.168.0.10', 3500, 3501, 1),
    (2, 'Static interrogator, 8 channels', 8, 1, '192.168.0.10', 3500, 3501, 1),
    (3, 'Older static interrogator, 4 channels', 4, 3, '192.168.0.10', 3500, 3501, 1),
    (4, 'Dynamic interrogator, 4 channels', 4, 2, '192.168.0.11', 3500, 3500, 100),
    (5, 'Wave-dynamic interrogator, 4 channels', 4, 4, '192.168.0.11', 3500, 3501, 100),
    (6, '5 Hz interrogator, 4 channels', 4, 5, '192.168.0.12', 3500, 3501, 5),
    (7, '5 Hz interrogator, log spectrum', 4, 6, '192.168.0.12', 3500, 3501, 5),
    (8, 'Modbus interrogator, 1 Hz', 4, 7, '192.168.0.13', 502, 0, 1000),
    (9, 'Modbus interrogator, 100 Hz', 4, 8, '192.168.0.13', 502, 0, 10),
    (10, 'WebSocket interrogator', 4, 9, '192.168.0.14', 80, 0, 1);

-- The models an identification answer names: the families "Gratex" and
-- "Spectrel" with 1, 4 and 8 channels, and the 5 Hz "VX-5". A caption
-- begins with the model name; `rate` lists the rates in Hz, ":"-separated.
INSERT INTO originaldevices
    (idoriginal, caption, channels_number, fk_type, ip, port, auxport, rate)
VALUES
    (11, 'GX-1 static interrogator, 1 channel', 1, 1, '192.168.0.20', 3500, 3501, '1:2:5'),
    (12, 'GX-4 static interrogator, 4 channels', 4, 1, '192.168.0.20', 3500, 3501, '1:2:5'),
    (13, 'GX-8 static interrogator, 8 channels', 8, 1, '192.168.0.20', 3500, 3501, '1:2:5'),
    (14, 'SL-1 dynamic interrogator, 1 channel', 1, 2, '192.168.0.21', 3500, 3500,
        '100:500:1000'),
    (15, 'SL-4 dynamic interrogator, 4 channels', 4, 2, '192.168.0.21', 3500, 3500,
        '100:500:1000'),
    (16, 'SL-8 wave-dynamic interrogator, 8 channels', 8, 4, '192.168.0.21', 3500, 3501,
        '100:500:1000'),
    (17, 'VX-5 5 Hz interrogator, 4 channels', 4, 5, '192.168.0.22', 3500, 3501, '5');

INSERT INTO switchtypes (idtype, name) VALUES
    (1, 'Classic'), (2, 'Sercalo'), (3, 'Leoni'), (4, 'TCP');

INSERT INTO thermotypes (idtype, name) VALUES
    (1, 'Physical value'), (2, 'Wavelength');

INSERT INTO modbusdatakinds (idmodbusdatakind, code, name) VALUES
    (1, 1, 'Engineering value'), (2, 2, 'Wavelength'), (3, 3, 'Measure time'),
    (4, 4, 'Sensor id'), (5, 5, 'Power');

INSERT INTO modbustables (idmodbustable, code, name) VALUES
    (1, 1, 'Coils'), (2, 2, 'Discrete inputs'), (3, 3, 'Holding registers'),
    (4, 4, 'Input registers');

INSERT INTO alarmsystemsupervisers
    (idalarmsystemsuperviser, code, name, fk_modbus_table, data_offset)
VALUES
    (1, 0, 'Device connected', 2, 0),
    (2, 1, 'Command connection', 2, 1),
    (3, 2, 'Device valid', 2, 2),
    (4, 3, 'Switches valid', 2, 3),
    (5, 4, 'Acquisition running', 2, 4),
    (6, 5, 'Data writing', 2, 5),
    (7, 6, 'Data received', 2, 6),
    (8, 7, 'Spectrum writing', 2, 7),
    (9, 8, 'Spectrum received', 2, 8),
    (10, 9, 'Modbus writing', 2, 9),
    (11, 10, 'External database writing', 2, 10),
    (12, 11, 'Channels valid', 2, 11),
    (13, 12, 'Sensors found', 2, 12),
    (14, 13, 'Sensors calculated', 2, 13),
    (15, 14, 'Sensors valid', 2, 14),
    (16, 15, 'TCP abort', 2, 15);
