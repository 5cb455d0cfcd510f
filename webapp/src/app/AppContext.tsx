import { createContext, useContext } from 'react';
import type { KorvoWebChannel } from '../apis/webChannel/KorvoWebChannel';
import type { FetchClient } from '../apis/webFetch/fetchClient';
import type { ModalController } from '../components/Modals/ModalController';

export interface AppServices {
  channel: KorvoWebChannel;
  fetch: FetchClient;
  modals: ModalController;
}

export const ServicesContext = createContext<AppServices | null>(null);

export function useServices(): AppServices {
  const services = useContext(ServicesContext);
  if (!services) throw new Error('useServices outside the provider stack');
  return services;
}
